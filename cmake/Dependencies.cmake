# Every library the project calls, each with the Debian package that brings it,
# so a missing one fails with the name to install (scripts/setup.sh installs all).
find_package(PkgConfig)
if(NOT PkgConfig_FOUND)
  message(FATAL_ERROR "pkg-config not found: install the Debian package 'pkg-config'")
endif()

set(_qt_packages
  Core qtbase5-dev
  Gui qtbase5-dev
  Widgets qtbase5-dev
  Network qtbase5-dev
  Sql qtbase5-dev
  Concurrent qtbase5-dev
  Test qtbase5-dev
  WebSockets libqt5websockets5-dev
  Multimedia qtmultimedia5-dev
  SerialPort libqt5serialport5-dev
  Svg libqt5svg5-dev
  DBus qtbase5-dev)
while(_qt_packages)
  list(POP_FRONT _qt_packages _comp _pkg)
  find_package(Qt5${_comp} 5.15 QUIET)
  if(NOT Qt5${_comp}_FOUND)
    message(FATAL_ERROR "Qt 5.15 component ${_comp} not found: install the Debian package '${_pkg}'")
  endif()
endwhile()

find_package(OpenCV QUIET COMPONENTS core imgproc)
if(NOT OpenCV_FOUND)
  message(FATAL_ERROR "OpenCV (core, imgproc) not found: install the Debian package 'libopencv-dev'")
endif()

find_package(OpenSSL QUIET)
if(NOT OpenSSL_FOUND)
  message(FATAL_ERROR "OpenSSL libcrypto not found: install the Debian package 'libssl-dev'")
endif()

function(orbicon_pkg target debpkg)
  pkg_check_modules(${target} QUIET IMPORTED_TARGET GLOBAL ${ARGN})
  if(NOT ${target}_FOUND)
    message(FATAL_ERROR "${ARGN} not found through pkg-config: install the Debian package(s) '${debpkg}'")
  endif()
endfunction()

orbicon_pkg(FFMPEG "libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev"
  libavformat libavcodec libavutil libswscale libswresample)
orbicon_pkg(NGTCP2 "libngtcp2-dev libngtcp2-crypto-gnutls-dev libgnutls28-dev"
  libngtcp2 libngtcp2_crypto_gnutls gnutls)
orbicon_pkg(PLIST "libplist-dev" libplist-2.0)
# The preview pictures' JPEG encoder.
orbicon_pkg(JPEG "libjpeg62-turbo-dev" libjpeg)
# The Linux back ends find the machine's devices through udev.
orbicon_pkg(UDEV "libudev-dev" libudev)
orbicon_pkg(PULSE "libpulse-dev" libpulse)

orbicon_pkg(XCB "libxcb1-dev libxcb-keysyms1-dev libxcb-xkb-dev" xcb xcb-keysyms xcb-xkb)
