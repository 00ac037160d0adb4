// The operating-system services, held together: built once at start-up (or by a test, with fakes) and
// handed down to the code that needs them.
#pragma once

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/policy_source.h"
#include "platform/processes.h"

namespace quillmark::platform {

struct Platform {
  FileSystem& files;
  const Clock& clock;
  const Environment& environment;
  Processes& processes;
  const PolicySource& policy;

  // This machine's own services; the program builds it once at start-up and hands it down.
  static Platform system();
};

}  // namespace quillmark::platform
