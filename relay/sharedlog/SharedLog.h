#pragma once

// Shared log of the helper processes: <Documents>/Zolt/Zolt_Tevo/log/VedURILog.txt.

// Points the process's standard error at the shared log, appending. A file of
// 100,000,000 bytes or more is deleted first. Safe to call again: each call
// checks the size anew. When the log folder does not exist, standard error
// keeps its old target.
void redirectLogToDocuments();

// When another process deleted the shared log under us, standard error would
// keep writing into the removed file; this reopens it on the path again.
// Returns true when it had to reopen.
bool reopenSharedLogIfRemoved();

// The size cap while the process writes: a shared log past it is deleted and
// started anew. Returns true when it did so.
bool enforceSharedLogCap();
