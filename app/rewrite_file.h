// rewrite_file.h - sets the resolution recorded in one TIFF file, in place: the owner of the
// file from its open to its close.
#pragma once

#include "rewrite_request.h"
#include "tiff/rewrite_result.h"

// Every ResolutionUnit entry of the first directory becomes inch, XResolution and
// YResolution become resolution/1; with every_copy, the same wherever a reader may take the
// resolution from. No other byte is written and the length is kept. Reports what went wrong
// on standard error. A field that holds its bytes already is not written again, so a file
// that holds the value is not written at all. A dry run opens the file for reading only,
// prints the messages and returns the outcome the real run would, and writes one line on
// standard output: the name, would-set, already-set or not-set, the first directory's
// XResolution, YResolution and ResolutionUnit as they are, and with every_copy the others.
rewrite_result set_resolution(const rewrite_request& request);
