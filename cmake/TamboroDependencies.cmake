# Third-party libraries, all from Debian packages (scripts/setup.sh installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
pkg_check_modules(RUBBERBAND REQUIRED IMPORTED_TARGET rubberband)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
find_package(tinyxml2 CONFIG REQUIRED)
find_package(Boost REQUIRED)

# PortMidi ships no pkg-config file on every release; find it by hand.
find_path(PORTMIDI_INCLUDE_DIR portmidi.h REQUIRED)
find_library(PORTMIDI_LIBRARY portmidi REQUIRED)
add_library(tamboro_portmidi INTERFACE)
target_include_directories(tamboro_portmidi INTERFACE ${PORTMIDI_INCLUDE_DIR})
target_link_libraries(tamboro_portmidi INTERFACE ${PORTMIDI_LIBRARY})
find_library(PORTTIME_LIBRARY porttime)
if(PORTTIME_LIBRARY)
  target_link_libraries(tamboro_portmidi INTERFACE ${PORTTIME_LIBRARY})
endif()

find_path(LADSPA_INCLUDE_DIR ladspa.h REQUIRED)

if(TAMBORO_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()

# JUCE 7, compiled once into one static library that the program and every test link.
find_package(JUCE CONFIG REQUIRED)
add_library(tamboro_juce STATIC)
target_link_libraries(tamboro_juce
  PRIVATE
    juce::juce_core
    juce::juce_events
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
  PUBLIC
    juce::juce_recommended_config_flags
    # The Debian JUCE decodes images with the system's libpng and libjpeg.
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
target_compile_definitions(tamboro_juce PUBLIC
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_STANDALONE_APPLICATION=1
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_MODAL_LOOPS_PERMITTED=0
  JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
  $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)
# Re-export what the modules give their users, without their sources.
target_include_directories(tamboro_juce SYSTEM INTERFACE
  $<TARGET_PROPERTY:juce::juce_core,INTERFACE_INCLUDE_DIRECTORIES>)
foreach(mod juce_core juce_events juce_graphics juce_gui_basics juce_gui_extra)
  target_compile_definitions(tamboro_juce PUBLIC JUCE_MODULE_AVAILABLE_${mod}=1)
endforeach()
