#pragma once

// Reads one byte of every page of the plug-in's own machine code, so that the first time the
// audio thread runs a path (a play mode, an effect, a recall) it finds the page mapped instead of
// taking a page fault. Page tables belong to the process, so touching them here, off the audio
// thread, serves every thread.
void touchOwnCodePages() noexcept;
