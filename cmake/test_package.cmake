# CTest: `cpack -G DEB` builds a package whose contents and dependencies are
# right. -DBINARY_DIR=... -DOUT=...
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND cpack --config ${BINARY_DIR}/CPackConfig.cmake -G DEB -B ${OUT}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(GLOB deb ${OUT}/*.deb)
if(NOT rc EQUAL 0 OR NOT deb)
  message(FATAL_ERROR "cpack -G DEB failed: ${out}")
endif()
execute_process(COMMAND dpkg -c ${deb} OUTPUT_VARIABLE contents RESULT_VARIABLE rc)
foreach(f ./usr/games/orvane ./usr/games/orvane-open ./usr/bin/orvarc ./usr/include/orvane/plugin.h
          ./usr/share/man/man6/orvane.6.gz ./usr/share/applications/io.orvane.Orvane.desktop
          ./usr/share/metainfo/io.orvane.Orvane.metainfo.xml ./usr/share/icons/hicolor/scalable/apps/orvane.svg
          ./usr/share/doc/orvane/players.md)
  string(FIND "${contents}" " ${f}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${f} is not in the package:\n${contents}")
  endif()
endforeach()
execute_process(COMMAND dpkg-deb -f ${deb} Depends OUTPUT_VARIABLE depends)
# The libraries the engine links, found by dpkg-shlibdeps.
foreach(lib libsdl2-2.0-0 libavcodec libespeak-ng1 libspeechd2 libluajit libfluidsynth libpng16-16)
  string(FIND "${depends}" "${lib}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${lib} is missing from Depends: ${depends}")
  endif()
endforeach()
execute_process(COMMAND dpkg-deb -f ${deb} Section Package Architecture OUTPUT_VARIABLE fields)
if(NOT fields MATCHES "Section: games" OR NOT fields MATCHES "Package: orvane")
  message(FATAL_ERROR "control fields: ${fields}")
endif()
file(REMOVE_RECURSE ${OUT})
