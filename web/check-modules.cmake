# Fails the page build early with a clear hint when the tool chain has not been installed.
if(NOT EXISTS ${WEB_DIR}/node_modules/.bin/vite)
  message(FATAL_ERROR "web: ${WEB_DIR}/node_modules is missing; run scripts/setup.sh (npm ci in web/)")
endif()
