#include "platform/audio_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace tonlark::platform {
namespace {

constexpr std::size_t kChunk = 4096;

// A float file can hold what no sound card delivers: NaN and infinities. They are taken as a
// sound card would have taken them before the resampler's filter or a decoder's tracker can
// hold on to them (one NaN would otherwise poison every filter state it reaches): NaN as
// silence, everything else clipped to the 16-bit range.
double Conditioned(double sample) {
  if (std::isnan(sample)) return 0.0;
  return std::clamp(sample, -32768.0, 32767.0);
}

}  // namespace

std::unique_ptr<AudioFileSource> AudioFileSource::Open(const std::string& path,
                                                       ChannelChoice channel, std::string& error) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  return OpenDescriptor(descriptor, channel, error);
}

std::unique_ptr<AudioFileSource> AudioFileSource::OpenDescriptor(int descriptor,
                                                                 ChannelChoice channel,
                                                                 std::string& error) {
  struct stat status {};
  if (::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
    ::close(descriptor);
    error = "is a directory";
    return nullptr;
  }
  SF_INFO info{};
  // The descriptor stays ours, closed by the source or here, whatever libsndfile does.
  SNDFILE* file = sf_open_fd(descriptor, SFM_READ, &info, SF_FALSE);
  if (file == nullptr) {
    ::close(descriptor);
    error = std::string("not a readable audio file (") + sf_strerror(nullptr) + ")";
    return nullptr;
  }
  if (info.channels < 1) {
    sf_close(file);
    ::close(descriptor);
    error = "audio file without channels";
    return nullptr;
  }
  if (info.samplerate < kMinInputRate || info.samplerate > kMaxInputRate) {
    sf_close(file);
    ::close(descriptor);
    error = "the file declares a sample rate of " + std::to_string(info.samplerate) +
            " Hz, outside " + std::to_string(kMinInputRate) + " to " +
            std::to_string(kMaxInputRate) + " Hz";
    return nullptr;
  }
  std::unique_ptr<AudioFileSource> source(new AudioFileSource());
  source->file_ = file;
  source->descriptor_ = descriptor;
  source->rate_ = info.samplerate;
  source->channels_ = info.channels;
  source->pick_ = info.channels == 1 ? 0 : (channel == ChannelChoice::kRight ? 1 : 0);
  // A pipe's length is not known ahead (libsndfile reports the largest count then).
  source->frames_ = S_ISREG(status.st_mode) ? info.frames : -1;
  source->interleaved_.resize(kChunk * static_cast<std::size_t>(info.channels));
  return source;
}

AudioFileSource::~AudioFileSource() {
  if (file_ != nullptr) sf_close(static_cast<SNDFILE*>(file_));
  if (descriptor_ >= 0) ::close(descriptor_);
}

std::size_t AudioFileSource::Read(double* out, std::size_t max) {
  const std::size_t frames = std::min(max, kChunk);
  const sf_count_t got = sf_readf_double(static_cast<SNDFILE*>(file_), interleaved_.data(),
                                         static_cast<sf_count_t>(frames));
  if (got <= 0) return 0;
  const std::size_t channels = static_cast<std::size_t>(channels_);
  for (sf_count_t f = 0; f < got; ++f) {
    // libsndfile scales integer files to -1..1 (16-bit exactly: value / 32768) and passes
    // float files through, so one factor brings everything to the 16-bit scale.
    out[f] = interleaved_[static_cast<std::size_t>(f) * channels + pick_] * 32768.0;
  }
  return static_cast<std::size_t>(got);
}

std::size_t AudioFileSource::ReadBoth(double* left, double* right, std::size_t max) {
  const std::size_t frames = std::min(max, kChunk);
  const sf_count_t got = sf_readf_double(static_cast<SNDFILE*>(file_), interleaved_.data(),
                                         static_cast<sf_count_t>(frames));
  if (got <= 0) return 0;
  const std::size_t channels = static_cast<std::size_t>(channels_);
  const std::size_t second = channels > 1 ? 1 : 0;
  for (sf_count_t f = 0; f < got; ++f) {
    const std::size_t at = static_cast<std::size_t>(f) * channels;
    left[f] = interleaved_[at] * 32768.0;
    right[f] = interleaved_[at + second] * 32768.0;
  }
  return static_cast<std::size_t>(got);
}

std::size_t RawPcmSource::Read(double* out, std::size_t max) {
  bytes_.resize(max * 2);
  const std::size_t got = std::fread(bytes_.data(), 1, max * 2, stream_);
  const std::size_t samples = got / 2;  // an odd trailing byte is not a sample
  for (std::size_t i = 0; i < samples; ++i) {
    const auto value = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(bytes_[2 * i] | (bytes_[2 * i + 1] << 8)));
    out[i] = value;
  }
  return samples;
}

std::unique_ptr<BlockResampler> BlockResampler::Create(double inputRate, BlockSink sink,
                                                       std::string& error) {
  auto resampler = Resampler::Create(inputRate, kDecoderRate, error, kChunk);
  if (!resampler) return nullptr;
  std::unique_ptr<BlockResampler> blocks(new BlockResampler(std::move(sink)));
  blocks->resampler_ = std::move(resampler);
  blocks->conditioned_.resize(kChunk);
  return blocks;
}

BlockResampler::~BlockResampler() = default;

void BlockResampler::Emit(std::span<const double> samples) {
  for (const double sample : samples) {
    block_[fill_++] = std::clamp(std::nearbyint(sample), -32768.0, 32767.0);
    if (fill_ == block_.size()) {
      sink_(block_);
      fill_ = 0;
    }
  }
}

void BlockResampler::Push(const double* input, std::size_t count) {
  // Every sample of a file or pipe enters the decoder here.
  if (conditioned_.size() < count) conditioned_.resize(std::max(count, kChunk));
  std::transform(input, input + count, conditioned_.begin(), Conditioned);
  resampler_->Process({conditioned_.data(), count},
                      [this](std::span<const double> out) { Emit(out); });
}

void BlockResampler::Finish() {
  resampler_->Flush([this](std::span<const double> out) { Emit(out); });
  if (fill_ > 0) {
    std::fill(block_.begin() + static_cast<std::ptrdiff_t>(fill_), block_.end(), 0.0);
    sink_(block_);
    fill_ = 0;
  }
}

std::int64_t StreamBlocks(MonoSource& source, const BlockResampler::BlockSink& sink,
                          std::string& error, const std::function<void(std::int64_t)>& progress) {
  auto resampler = BlockResampler::Create(source.Rate(), sink, error);
  if (!resampler) return -1;
  std::vector<double> chunk(kChunk);
  std::int64_t total = 0;
  for (;;) {
    const std::size_t got = source.Read(chunk.data(), chunk.size());
    if (got == 0) break;
    resampler->Push(chunk.data(), got);
    total += static_cast<std::int64_t>(got);
    if (progress) progress(total);
  }
  resampler->Finish();
  return total;
}

}  // namespace tonlark::platform
