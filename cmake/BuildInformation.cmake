# The build information: the JSON object `build-info.json` in the build folder that the program
# embeds and reads at start-up. Its per-installation values are cache variables named like their
# keys, set by scripts/configure-build-info (or -D at configure time); only public values belong
# here (the backend's public client key, never a secret).
#
# qv_write_build_information(<out-var>): writes the file (only when its content changes) and
# sets <out-var> to its path.
# qv_embed_build_information(<target>): embeds it into <target>; read it with
# qv::build_information::detail::embeddedResources() (name "build-info.json").

set(QV_BUILD_INFORMATION_KEYS QVTSupabaseURL QVTSupabaseKey QVTSiteURL QVTGitHubClientID QVTGitHubAppName
                               QVTUpdateFeedURL QVTUpdatePublicKey QVTUpdateTeam)
foreach(key ${QV_BUILD_INFORMATION_KEYS})
  set(${key} "" CACHE STRING "Build information: ${key} (see scripts/configure-build-info)")
endforeach()
set(QV_BUILD_NUMBER "1" CACHE STRING "Build information: CFBundleVersion, the build number")

function(qv_json_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  string(REPLACE "\t" "\\t" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

function(qv_write_build_information out)
  set(members "")
  qv_json_string(version "${PROJECT_VERSION}")
  qv_json_string(build "${QV_BUILD_NUMBER}")
  # The identifier names the updater's work folder in the caches and the signature it requires.
  string(APPEND members "  \"CFBundleIdentifier\": \"com.quorvalent.mac\",\n")
  string(APPEND members "  \"CFBundleShortVersionString\": ${version},\n  \"CFBundleVersion\": ${build}")
  foreach(key ${QV_BUILD_INFORMATION_KEYS})
    qv_json_string(value "${${key}}")
    string(APPEND members ",\n  \"${key}\": ${value}")
  endforeach()
  set(file ${CMAKE_BINARY_DIR}/build-info.json)
  set(content "{\n${members}\n}\n")
  # Written only when it changes, so an unchanged configuration rebuilds nothing; no variable
  # reference inside a value is expanded.
  set(old "")
  if(EXISTS ${file})
    file(READ ${file} old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE ${file} "${content}")
  endif()
  set(${out} ${file} PARENT_SCOPE)
endfunction()

function(qv_embed_build_information target)
  qv_write_build_information(file)
  qv_embed_resources(${target} ${CMAKE_BINARY_DIR} PATTERN build-info.json NAMESPACE qv::build_information::detail)
endfunction()
