/*
 * Defines logging categories declared in the header, each once as the linker requires; Qt's filter
 * rules match the quoted names, so "orbicon.*" addresses them together.
 */
#include "LogCategories.h"

Q_LOGGING_CATEGORY(lcAgent, "orbicon.agent")
Q_LOGGING_CATEGORY(lcCamera, "orbicon.camera")
Q_LOGGING_CATEGORY(lcDevices, "orbicon.devices")
Q_LOGGING_CATEGORY(lcDevstore, "orbicon.devstore")
Q_LOGGING_CATEGORY(lcHub, "orbicon.hub")
Q_LOGGING_CATEGORY(lcLink, "orbicon.link")
Q_LOGGING_CATEGORY(lcMedia, "orbicon.media")
Q_LOGGING_CATEGORY(lcPlatform, "orbicon.platform")
Q_LOGGING_CATEGORY(lcRelay, "orbicon.relay")
Q_LOGGING_CATEGORY(lcServer, "orbicon.server")
Q_LOGGING_CATEGORY(lcShell, "orbicon.shell")
Q_LOGGING_CATEGORY(lcWebApi, "orbicon.webapi")
