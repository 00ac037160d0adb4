// Carrying a write plan to disk: a pending manifest before the first byte, the files one by one, a
// read-back of all of them, then the merged backup manifest; and the undo when anything fails.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/client.h"
#include "common/locations.h"
#include "common/result.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "store/backup_manifest.h"
#include "store/write_plan.h"

namespace quillmark::store {

// Writes the plan for `client` under its effective `locations`; answers whether any file changed. A file
// that is to hold the key and already holds its new text is not written, only kept from others' reading.
// The caller holds the write lock. Nothing is written when a new text could not be read back, or when the
// manifests or a restore's safety copy could not hold what the import leaves. The pending marker is read back
// before the first client file is written, the backup marker before the pending marker goes. A failure after
// the pending marker is written is undone when every file still holds its old text or the text written;
// otherwise the pending marker stays, and the answer sends the user to the restore only when one can be
// carried out. It stays too, the files put back all the same, when the backup marker cannot be put back as
// it was before this import: it is then what the restore puts the backup marker back from.
Result<bool> backup_and_commit(platform::FileSystem& fs, const platform::Clock& clock,
                               const ClientLocations& locations, Client client, const WritePlan& plan);

// Puts back the old texts recorded in the marker (last entry first, after checking all of them), reads every
// file back and only then deletes the marker, unless it is to be kept: it then still records what a restore
// has left to put back. Refuses to touch anything when a file holds neither its old text nor the written one.
Status rollback_from_manifest(platform::FileSystem& fs, const ClientLocations& locations, Client client,
                              const std::filesystem::path& marker_file, bool keep_marker = false);

}  // namespace quillmark::store
