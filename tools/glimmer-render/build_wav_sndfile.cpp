/*
 * Picks the libsndfile back end as the one this build writes with.
 */
#include "wav_writer.h"

const WavBackEnd& buildWavBackEnd = sndfileWavBackEnd;
