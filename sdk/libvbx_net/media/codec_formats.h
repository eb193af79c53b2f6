// The formats of the codec table, each defined in its own file.
#pragma once

#include "codec.h"

namespace vbx::media {

const Codec &pcm16Codec();    // codec_pcm16.cpp
const Codec &alawCodec();     // codec_g711.cpp
const Codec &ulawCodec();     // codec_g711.cpp
const Codec &okiAdpcmCodec(); // codec_oki_adpcm.cpp
const Codec &msAdpcmCodec();  // codec_ms_adpcm.cpp
const Codec &gsmCodec();      // codec_gsm.cpp

} // namespace vbx::media
