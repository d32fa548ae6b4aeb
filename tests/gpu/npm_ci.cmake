# cmake -DNODE=... -DNPM=... -DDIR=<tests/gpu> -P npm_ci.cmake
# Installs the packages of the WebGPU checks from the lock file when
# node_modules is missing or older than the lock file. Fails with a message
# naming what is missing.
foreach(tool NODE NPM)
  if(NOT ${tool} OR ${tool} MATCHES "NOTFOUND$")
    string(TOLOWER ${tool} name)
    message(FATAL_ERROR
      "${name} was not found: the WebGPU checks of the WGSL programs need Node.js 18 or newer and npm 7 or newer "
      "(Debian: apt-get install nodejs npm); install them and configure again.")
  endif()
endforeach()

set(marker ${DIR}/node_modules/.package-lock.json)
set(package ${DIR}/node_modules/webgpu/package.json)

# Build directories share this node_modules; one install at a time.
if(DEFINED ENV{TMPDIR})
  set(tmp $ENV{TMPDIR})
else()
  set(tmp /tmp)
endif()
string(MD5 dir_hash "${DIR}")
file(LOCK ${tmp}/vorn-npm-ci-${dir_hash}.lock GUARD PROCESS TIMEOUT 600 RESULT_VARIABLE lock_result)
if(NOT lock_result EQUAL 0)
  message(FATAL_ERROR "cannot lock ${tmp}/vorn-npm-ci-${dir_hash}.lock: ${lock_result}")
endif()

if(EXISTS ${marker} AND EXISTS ${package} AND NOT ${DIR}/package-lock.json IS_NEWER_THAN ${marker})
  message(STATUS "npm packages in ${DIR}/node_modules are up to date")
  return()
endif()

message(STATUS "npm ci in ${DIR}")
execute_process(
  COMMAND ${NPM} ci --no-audit --no-fund
  WORKING_DIRECTORY ${DIR}
  RESULT_VARIABLE npm_result)
if(NOT npm_result EQUAL 0 OR NOT EXISTS ${package})
  message(FATAL_ERROR
    "npm ci in ${DIR} failed (${npm_result}): the WebGPU checks need the npm package webgpu 0.6.2 "
    "pinned in package-lock.json, from the npm registry.")
endif()
