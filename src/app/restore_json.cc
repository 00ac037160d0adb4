/*
 * Turns what the store reports about backups and finished restores into JSON objects for the page.
 */
#include "app/restore_json.h"

namespace quillmark::app {

// A point's error travels inside its object instead of failing the call, so restore_points still
// lists the other clients when one carries an error. With no files, "files" is an empty array, not
// a missing key.
Json restore_point_to_json(const store::RestorePoint& point) {
  Json files = Json::array();
  for (const store::RestorePointFile& file : point.files) {
    Json item = Json::object();
    item["label"] = file.label;
    item["path"] = file.path;
    item["existedBefore"] = file.existed_before;
    item["modifiedSinceImport"] = file.modified_since_import;
    files.push_back(std::move(item));
  }
  Json out = Json::object();
  out["client"] = std::string(client_id(point.client));
  out["available"] = point.available;
  out["pending"] = point.pending;
  out["createdAt"] = optional_json(point.created_at);
  out["files"] = std::move(files);
  out["reviewId"] = optional_json(point.review_id);
  out["error"] = optional_json(point.error);
  return out;
}

// restore_config gets here only after the restore succeeded, so there is no error key.
Json restore_result_to_json(const store::RestoreResult& result) {
  Json out = Json::object();
  out["client"] = std::string(client_id(result.client));
  out["restoredFiles"] = result.restored_files;
  out["safetyBackupPath"] = result.safety_backup_path;
  out["wasPending"] = result.was_pending;
  return out;
}

}  // namespace quillmark::app
