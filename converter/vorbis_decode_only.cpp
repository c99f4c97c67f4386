// DMAUD.EXE reads Ogg Vorbis files but never writes one. libsndfile's one call into
// the Vorbis encoder, made only when a file is opened for writing as Ogg Vorbis, is
// answered here with "not implemented", so the statically linked converter leaves the
// encoder out: its setup tables are some 110 KB of pointers that a static PIE would
// relocate at every start, one start for every sound. The tests, which write Ogg
// Vorbis files to read back, link the real encoder.
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

extern "C" int vorbis_encode_init_vbr(vorbis_info*, long, long, float) { return OV_EIMPL; }
