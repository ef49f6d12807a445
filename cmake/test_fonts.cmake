# kestro_test_fontconfig(PACKAGES_FILE OUTPUT OUT_VAR): writes OUTPUT, a
# fontconfig configuration that is the system's less every font file but
# those of the packages listed in PACKAGES_FILE (one a line, "#" starts a
# comment), and sets OUT_VAR to OUTPUT; to "" when dpkg knows none of them.
function(kestro_test_fontconfig packages_file output out_var)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${packages_file})
  file(STRINGS ${packages_file} packages REGEX "^[^#]")
  execute_process(COMMAND dpkg-query -L ${packages} OUTPUT_VARIABLE listed ERROR_QUIET)
  string(REPLACE "\n" ";" listed "${listed}")
  set(files)
  set(dirs)
  foreach(path ${listed})
    if(path MATCHES "^/.*\\.(ttf|otf|ttc|otc|pfb|pfa|t1)$")
      list(APPEND files ${path})
      # fontconfig skips a folder that no element accepts
      get_filename_component(dir ${path} DIRECTORY)
      while(NOT dir STREQUAL "/")
        list(APPEND dirs ${dir})
        get_filename_component(dir ${dir} DIRECTORY)
      endwhile()
    endif()
  endforeach()
  if(NOT files)
    message(STATUS "Tests: none of the test font packages is installed; the tests see the system's fonts")
    set(${out_var} "" PARENT_SCOPE)
    return()
  endif()
  list(REMOVE_DUPLICATES dirs)
  list(SORT dirs)
  list(SORT files)
  set(accepted)
  foreach(path ${dirs} ${files})
    string(APPEND accepted "      <glob>${path}</glob>\n")
  endforeach()
  file(CONFIGURE OUTPUT ${output} @ONLY CONTENT [=[<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<!-- Generated from @packages_file@: the system's configuration, with only
     the fonts of the packages named there. -->
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <selectfont>
    <rejectfont>
      <glob>*</glob>
    </rejectfont>
    <acceptfont>
@accepted@    </acceptfont>
  </selectfont>
</fontconfig>
]=])
  set(${out_var} ${output} PARENT_SCOPE)
endfunction()
