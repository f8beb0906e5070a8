# The demo's sounds, made at build time with sox and espeak-ng (both in
# scripts/setup.sh): a voice, an effect, looping music, a two-part track and
# CD tracks. The MIDI tune is a small file of our own. Without the tools the
# demo plays silently where the sounds would be.
find_program(SOX_PROGRAM sox)
find_program(ESPEAK_PROGRAM espeak-ng)
set(DEMO_SOUND_DIRS ${DEMO_DIR}/sound ${DEMO_DIR}/voice ${DEMO_DIR}/cd)
function(demo_sound output)
  add_custom_command(OUTPUT ${DEMO_DIR}/${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DEMO_SOUND_DIRS}
    COMMAND ${ARGN} VERBATIM)
  list(APPEND DEMO_OUTPUTS ${DEMO_DIR}/${output})
  set(DEMO_OUTPUTS ${DEMO_OUTPUTS} PARENT_SCOPE)
endfunction()
if(SOX_PROGRAM)
  demo_sound(sound/chime.wav ${SOX_PROGRAM} -n -r 44100 -c 2 ${DEMO_DIR}/sound/chime.wav synth 0.8 pluck E5 pluck B5 fade 0 0.8 0.6)
  demo_sound(sound/loop.ogg ${SOX_PROGRAM} -n -r 44100 -c 2 ${DEMO_DIR}/sound/loop.ogg synth 4 sine 220 sine 277 tremolo 2 40 vol 0.3)
  demo_sound(sound/intro.wav ${SOX_PROGRAM} -n -r 44100 -c 2 ${DEMO_DIR}/sound/intro.wav synth 1.5 sine 330:660 vol 0.3)
  demo_sound(sound/loop2.wav ${SOX_PROGRAM} -n -r 44100 -c 2 ${DEMO_DIR}/sound/loop2.wav synth 2 sine 660 tremolo 4 60 vol 0.3)
  demo_sound(cd/track01.wav ${SOX_PROGRAM} -n -r 44100 -c 2 ${DEMO_DIR}/cd/track01.wav trim 0 0.1)
  demo_sound(cd/track02.ogg ${SOX_PROGRAM} -n -r 44100 -c 2 ${DEMO_DIR}/cd/track02.ogg synth 3 square 110 square 165 lowpass 900 vol 0.15)
endif()
if(ESPEAK_PROGRAM)
  demo_sound(voice/demo1.wav ${ESPEAK_PROGRAM} -v cmn -w ${DEMO_DIR}/voice/demo1.wav "声音的演示：说话的时候，音乐会变小。")
endif()
demo_sound(sound/tune.mid ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/examples/demo/sound/tune.mid ${DEMO_DIR}/sound/tune.mid)
