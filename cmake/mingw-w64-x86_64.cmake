# Cross-builds the probe for 64-bit Windows on Debian with MinGW-w64 (POSIX
# threads, so that std::thread works) against the Qt installed by
# qt-mingw.sh. Host tools (moc, rcc, uic, lrelease) come from Debian's own
# Qt 5.15, which writes the same code for either target.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QOVA_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QOVA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QOVA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QOVA_MINGW_PREFIX}-windres)

if(NOT DEFINED QOVA_QT_MINGW_PREFIX)
    set(QOVA_QT_MINGW_PREFIX /opt/qt5-mingw64)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${QOVA_MINGW_PREFIX} ${QOVA_QT_MINGW_PREFIX})
# SQLite and Qt's driver for it, as scripts/windows/build-qsqlite.sh builds
# them: the history reader links the same sqlite3.dll as the driver.
if(QOVA_SQLITE_MINGW_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH ${QOVA_SQLITE_MINGW_PREFIX})
endif()
set(CMAKE_PREFIX_PATH ${QOVA_QT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run under Wine; CTest starts them through it.
find_program(QOVA_WINE wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QOVA_WINE})
