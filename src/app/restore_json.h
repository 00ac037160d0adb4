// Restore points and restore results as the page receives them.
#pragma once

#include "common/json.h"
#include "store/restore.h"

namespace quillmark::app {

// The answers as the page receives them, keys in order.
Json restore_point_to_json(const store::RestorePoint& point);
Json restore_result_to_json(const store::RestoreResult& result);

}  // namespace quillmark::app
