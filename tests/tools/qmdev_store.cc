// qmdev commit, qmdev hold-lock.
#include <iostream>

#include "app/client_locations.h"
#include "formats/json/json_reader.h"
#include "qmdev.h"
#include "store/client_file_locations.h"
#include "store/commit.h"
#include "store/file_primitives.h"
#include "store/write_lock.h"

namespace {

using quillmark::Json;
namespace store = quillmark::store;
using qmdev::refuse;

// Both subcommands start from the locations of this environment, so a test that points the
// environment at a fixture home moves the lock and the files together.
quillmark::Result<quillmark::ClientLocations> start_up_locations() {
  return quillmark::app::discover_client_locations(qmdev::services().environment);
}

// PLAN.json: {"client": ID, "writes": [{"kind": NAME, "text": NEW, "old": OLD-OR-NULL, "holdsKey": BOOL}]}.
// Without "old" the file is read now, as planning would read it; "holdsKey" (false when left out) says that
// the new text holds the station key.
int commit(const std::vector<std::string>& args) {
  if (args.size() != 1) return refuse("usage: qmdev commit PLAN.json");
  auto parsed = quillmark::formats::json::parse_json_strict(qmdev::read_file_or_exit(args[0]));
  if (!parsed || !parsed->value.is_object()) return refuse("PLAN.json: not a JSON object");
  // Refers into `parsed`, which has to outlive every use of `root`.
  const Json& root = parsed->value;
  auto client = quillmark::client_from_id(root.value("client", std::string()));
  if (!client) return refuse("PLAN.json: unknown client");
  auto found = start_up_locations();
  if (!found) return refuse(found.error());
  const quillmark::platform::Platform& services = qmdev::services();
  auto locations = store::effective_locations(services.files, *found, *client);
  if (!locations) return refuse(locations.error());
  // Taken before the loop reads any current text and held in this local until the function
  // returns. Reading first would let another holder of the lock change a file between the read and
  // the commit.
  auto lock = store::acquire_write_lock(services.files, *locations);
  if (!lock) return refuse(lock.error());

  store::WritePlan plan;
  // The loop only gathers the plan. A bad entry, even the last one, refuses before
  // backup_and_commit is reached, so no earlier entry has been written by then. A plan without
  // "writes" goes on with an empty list.
  for (const Json& write : root.value("writes", Json::array())) {
    auto kind = store::entry_kind_from_name(write.value("kind", std::string()));
    if (!kind || !write.contains("text") || !write["text"].is_string()) return refuse("PLAN.json: bad write");
    store::PlannedWrite planned{write["text"].get<std::string>(), std::nullopt, *kind};
    if (write.contains("holdsKey")) {
      if (!write["holdsKey"].is_boolean()) return refuse("PLAN.json: bad write");
      planned.holds_key = write["holdsKey"].get<bool>();
    }
    // There are three cases: "old": "a" plans against the text a, whatever the file holds now;
    // "old": null leaves old_text empty; and with no "old" the file is read under the lock taken
    // above. Testing contains() first is what keeps null apart from a missing member.
    if (write.contains("old")) {
      if (write["old"].is_string()) planned.old_text = write["old"].get<std::string>();
    } else {
      auto current = store::read_config_text(services.files, store::entry_file_path(*locations, *kind));
      // A failed read refuses the whole plan rather than going on with an empty old text.
      if (!current) return refuse(current.error());
      planned.old_text = *current;
    }
    plan.push_back(std::move(planned));
  }
  auto changed = store::backup_and_commit(services.files, services.clock, *locations, *client, plan);
  if (!changed) return refuse(changed.error());
  std::cout << Json{{"changed", *changed}}.dump() << "\n";
  return 0;
}

// Takes the write lock, says "locked", and keeps it until standard input ends.
int hold_lock(const std::vector<std::string>&) {
  auto found = start_up_locations();
  if (!found) return refuse(found.error());
  auto lock = store::acquire_write_lock(qmdev::services().files, *found);
  if (!lock) return refuse(lock.error());
  // std::endl flushes, so a test reading through a pipe sees the word while this process still
  // holds the lock; a plain newline could sit in the buffer until exit.
  std::cout << "locked" << std::endl;
  // The text is thrown away; the call is here because it blocks until end of input. `lock` stays
  // in scope meanwhile, so closing standard input is the signal to let go.
  qmdev::read_stdin();
  return 0;
}

qmdev::Registration register_commit("commit", "PLAN.json", &commit);
qmdev::Registration register_hold_lock("hold-lock", "(until standard input ends)", &hold_lock);

}  // namespace
