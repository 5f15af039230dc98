// Audio files as `tonlark-cli decode FILE` reads them: any bytes behind a descriptor, through
// the header checks, libsndfile and the resampler to the decoder's blocks.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/audio_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tonlark::platform;
  const int descriptor = ::memfd_create("audio", MFD_CLOEXEC);
  if (descriptor < 0) return 0;
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(descriptor, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::lseek(descriptor, 0, SEEK_SET);
  std::string error;
  // The first byte picks the channel, as --channel would.
  const ChannelChoice channel =
      size > 0 && (data[0] & 1) != 0 ? ChannelChoice::kLeft : ChannelChoice::kRight;
  auto source = AudioFileSource::OpenDescriptor(descriptor, channel, error);
  if (!source) return 0;
  std::int64_t blocks = 0;
  StreamBlocks(
      *source, [&](const DecoderBlock&) { ++blocks; }, error);
  return 0;
}
