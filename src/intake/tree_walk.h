// Folder trees (-r): every file below a folder, in an order that depends on
// the names alone.
#pragma once

#include <string>
#include <vector>

#include "intake/intake.h"
#include "pipeline/pipeline.h"
#include "platform/folder.h"

// Whether `a` comes before `b` among one folder's entries: their order keys
// compared unit by unit as numbers, a folder's as if it ended in
// `separator`. Sorting each folder so gives, folder by folder, the order of
// the whole names sorted as strings of units.
bool WalksBefore(const platform::FolderEntry& a, const platform::FolderEntry& b, char16_t separator);

// A -r operand: a folder is walked, depth first, each folder's entries in
// WalksBefore order: a compute job for every file (those in `passOver`, the
// files the output goes to, left out), links, FIFOs, sockets and devices
// passed over. Anything else ("-", a file, a name that is missing) is queued
// as a compute run queues it. A folder that cannot be read, a folder met
// again below itself, or a name too long to write is reported, and the walk
// goes on; the result says whether anything was reported.
IntakeResult WalkTree(Pipeline& pipeline, const std::u16string& operand, const std::vector<platform::FileId>& passOver);
