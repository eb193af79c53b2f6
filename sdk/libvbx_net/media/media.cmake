# Recording, monitor, caller ID, timers and the web monitor link of the device
# library. Included by the library's CMakeLists.txt after it has defined
# vbx_net_internal and vbx_net.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VBX_ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(VBX_SNDFILE IMPORTED_TARGET sndfile)
find_library(VBX_GSM_LIBRARY gsm REQUIRED)

set(vbx_media_dir ${CMAKE_CURRENT_LIST_DIR})

# The self-contained signal, codec and file modules: no library state, tested alone.
add_library(vbx_media_core STATIC
  ${vbx_media_dir}/g711.cpp
  ${vbx_media_dir}/gain_stage.cpp
  ${vbx_media_dir}/oki_adpcm.cpp
  ${vbx_media_dir}/ms_adpcm.cpp
  ${vbx_media_dir}/codec.cpp
  ${vbx_media_dir}/codec_pcm16.cpp
  ${vbx_media_dir}/codec_g711.cpp
  ${vbx_media_dir}/codec_oki_adpcm.cpp
  ${vbx_media_dir}/codec_ms_adpcm.cpp
  ${vbx_media_dir}/codec_gsm.cpp
  ${vbx_media_dir}/wav_header.cpp
  ${vbx_media_dir}/record_file.cpp
  ${vbx_media_dir}/fsk_callerid.cpp
  ${vbx_media_dir}/dtmf_callerid.cpp
  ${vbx_media_dir}/vox_settings.cpp
  ${vbx_media_dir}/timer_service.cpp
)
set_target_properties(vbx_media_core PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(vbx_media_core PUBLIC ${vbx_media_dir})
target_link_libraries(vbx_media_core PUBLIC ${VBX_GSM_LIBRARY} Threads::Threads)

# The library side: hooks, recording, monitor, playback, caller ID, timers and
# the web monitor, built into the library itself.
if(TARGET vbx_net_internal)
  target_sources(vbx_net_internal PRIVATE
    ${vbx_media_dir}/media_library.cpp
    ${vbx_media_dir}/recorder.cpp
    ${vbx_media_dir}/sound_output.cpp
    ${vbx_media_dir}/monitor.cpp
    ${vbx_media_dir}/playback.cpp
    ${vbx_media_dir}/callerid_hooks.cpp
    ${vbx_media_dir}/timers_api.cpp
    ${vbx_media_dir}/webmon.cpp
  )
  target_link_libraries(vbx_net_internal PUBLIC vbx_media_core PkgConfig::VBX_ALSA)
endif()

if(TARGET PkgConfig::VBX_SNDFILE)
  ls_add_test(NAME media_core_test
    SOURCES ${vbx_media_dir}/tests/g711_test.cpp
            ${vbx_media_dir}/tests/gain_stage_test.cpp
            ${vbx_media_dir}/tests/codec_test.cpp
            ${vbx_media_dir}/tests/record_file_test.cpp
            ${vbx_media_dir}/tests/callerid_test.cpp
            ${vbx_media_dir}/tests/timer_service_test.cpp
    LIBS vbx_media_core PkgConfig::VBX_SNDFILE LABELS threads)
endif()

# The library end to end against a box on 127.0.0.1.
if(TARGET vbx_net_internal AND TARGET PkgConfig::VBX_SNDFILE)
  ls_add_test(NAME media_record_test
    SOURCES ${vbx_media_dir}/tests/media_record_test.cpp
    LIBS vbx_net_internal PkgConfig::VBX_SNDFILE
    LABELS threads TIMEOUT 90)
endif()
if(TARGET vbx_net_internal)
  ls_add_test(NAME media_link_test
    SOURCES ${vbx_media_dir}/tests/media_link_test.cpp
    LIBS vbx_net_internal
    LABELS threads TIMEOUT 90)
endif()

ls_add_fuzzer(NAME fsk_callerid_fuzz
  SOURCES ${vbx_media_dir}/fuzz/fsk_callerid_fuzz.cpp
  LIBS vbx_media_core
  CORPUS ${vbx_media_dir}/fuzz/fsk_corpus
  SECONDS 10)

# vbxtool's record and monitor commands, run as a user runs them.
if(TARGET PkgConfig::VBX_SNDFILE AND EXISTS ${PROJECT_SOURCE_DIR}/tools/vbxtool/CMakeLists.txt)
  ls_add_test(NAME vbxtool_record_test
    SOURCES ${vbx_media_dir}/tests/vbxtool_record_test.cpp
    LIBS vbx_media_core vbx_wire PkgConfig::VBX_SNDFILE
    LABELS threads TIMEOUT 60)
  if(TARGET vbxtool_record_test)
    add_dependencies(vbxtool_record_test vbxtool)
  endif()
endif()

# The library against the box emulator (tools/vbxsim) over UDP.
if(TARGET vbx_net_internal AND TARGET PkgConfig::VBX_SNDFILE AND
   EXISTS ${PROJECT_SOURCE_DIR}/tools/vbxsim/testing/vbxsim_process.h)
  ls_add_test(NAME media_vbxsim_test
    SOURCES ${vbx_media_dir}/tests/media_vbxsim_test.cpp
            ${PROJECT_SOURCE_DIR}/tools/vbxsim/testing/vbxsim_process.cpp
    LIBS vbx_net_internal PkgConfig::VBX_SNDFILE
    LABELS threads TIMEOUT 60)
  if(TARGET media_vbxsim_test)
    target_include_directories(media_vbxsim_test PRIVATE ${PROJECT_SOURCE_DIR}/tools/vbxsim/testing)
    # The emulator's target is defined later (tools/); the dependency resolves then.
    add_dependencies(media_vbxsim_test vbxsim)
  endif()
  ls_add_test(NAME media_vbxsim_faults_test
    SOURCES ${vbx_media_dir}/tests/media_vbxsim_faults_test.cpp
            ${PROJECT_SOURCE_DIR}/tools/vbxsim/testing/vbxsim_process.cpp
    LIBS vbx_net_internal PkgConfig::VBX_SNDFILE
    LABELS threads TIMEOUT 120)
  if(TARGET media_vbxsim_faults_test)
    target_include_directories(media_vbxsim_faults_test
                               PRIVATE ${PROJECT_SOURCE_DIR}/tools/vbxsim/testing)
    add_dependencies(media_vbxsim_faults_test vbxsim)
  endif()
endif()
if(TARGET vbx_net_internal)
  ls_add_fuzzer(NAME webmon_datagram_fuzz
    SOURCES ${vbx_media_dir}/fuzz/webmon_datagram_fuzz.cpp
    LIBS vbx_net_internal
    CORPUS ${vbx_media_dir}/fuzz/webmon_corpus
    SECONDS 10)
endif()
