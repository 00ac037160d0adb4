/*
 * Plans one client file from read to PlannedWrite without writing, and turns a patch engine's
 * outcome into a text or a sentence.
 */
#include "store/writer_common.h"

#include "common/utf8.h"
#include "store/file_primitives.h"

namespace quillmark::store {

namespace {

constexpr const char* kNotUtf8Output = "配置编码错误。";

}  // namespace

Result<PlannedWrite> plan_entry_file(platform::FileSystem& files, const ClientLocations& locations,
                                     EntryKind kind, const PlanText& plan_text) {
  const auto path = entry_file_path(locations, kind);
  auto old = read_config_text(files, path);
  if (!old) return fail(old.error());
  auto text = plan_text(path_text(path), *old);
  if (!text) return fail(text.error());
  // Keeps the text the plan was made from as `old_text`; `holds_key` stays false, so a writer that
  // puts the key in must set it.
  return PlannedWrite{std::move(*text), std::move(*old), kind};
}

Result<std::string> checked_patch_text(std::expected<std::string, patch::PatchError> patched) {
  auto text = patch::patch_error_text(std::move(patched));
  if (!text) return text;
  if (!is_valid_utf8(*text)) return fail(kNotUtf8Output);
  return text;
}

}  // namespace quillmark::store
