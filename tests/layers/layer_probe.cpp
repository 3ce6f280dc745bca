// Compiled by the layer test, never linked into anything. Built with the usage requirements of the
// lowest layer alone, it must compile; with DENSITOR_PROBE_HIGHER_INCLUDE it reaches for a header
// of the JPEG layer, which a source of the lowest layer must not see, so that build must fail.
// The same source with the JPEG layer linked must compile again: the header itself is sound, and
// only the layer it was asked from decides.
#include "base/status.h"

#ifdef DENSITOR_PROBE_HIGHER_INCLUDE
#include "jpeg/jpeg_header.h"
#endif

int DensitorLayerProbe() { return static_cast<int>(densitor::Status::Ok); }
