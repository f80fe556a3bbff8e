// The engine's binding of the sound-file library: the libsndfile functions it uses, under their own names.
//
// libsndfile is linked when the program is built; each member forwards to the function of
// the same name and returns its result unchanged. `gSndfileLib` is constant-initialised.
#pragma once

#include <sndfile.h>

class ASndfileLib {
 public:
  SNDFILE* sf_open(const char* path, int mode, SF_INFO* info) const { return ::sf_open(path, mode, info); }
  int sf_close(SNDFILE* file) const { return ::sf_close(file); }
  sf_count_t sf_readf_float(SNDFILE* file, float* frames, sf_count_t count) const {
    return ::sf_readf_float(file, frames, count);
  }
  sf_count_t sf_writef_float(SNDFILE* file, const float* frames, sf_count_t count) const {
    return ::sf_writef_float(file, frames, count);
  }
  sf_count_t sf_read_short(SNDFILE* file, short* samples, sf_count_t count) const {
    return ::sf_read_short(file, samples, count);
  }
  int sf_command(SNDFILE* file, int command, void* data, int dataSize) const {
    return ::sf_command(file, command, data, dataSize);
  }
  int sf_format_check(const SF_INFO* info) const { return ::sf_format_check(info); }
  const char* sf_strerror(SNDFILE* file) const { return ::sf_strerror(file); }
  sf_count_t sf_read_float(SNDFILE* file, float* samples, sf_count_t count) const {
    return ::sf_read_float(file, samples, count);
  }
};

// The process-wide binding; never null, never deleted.
extern ASndfileLib* const gSndfileLib;
