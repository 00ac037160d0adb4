/*
 * Gathers the process's real services by reference; the initialisers must follow Platform's member
 * order.
 */
#include "platform/platform.h"

namespace quillmark::platform {

Platform Platform::system() {
  return Platform{FileSystem::posix(), Clock::system(), Environment::process(), Processes::posix(),
                  PolicySource::system()};
}

}  // namespace quillmark::platform
