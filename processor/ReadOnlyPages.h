#pragma once

// Reads one byte of every page of the plug-in's own machine code and constant tables, so that the
// first time the audio thread runs a path (a play mode, an effect, a recall) it finds the pages
// mapped instead of taking a page fault. Writable data is left alone: reading it first would only
// map a page that its first write must fault to copy. Page tables belong to the process, so touching them here, off the audio
// thread, serves every thread.
void touchOwnReadOnlyPages() noexcept;
