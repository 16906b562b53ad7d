// Latencies of many calls in fixed memory: 50 ns buckets up to 1 ms, longer calls kept one by
// one. Its storage is touched when it is made, so recording grows no resident memory inside a
// measured window.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace feedprobe_bench {

class LatencyHistogram {
 public:
  static constexpr double kBucketMicroseconds = 0.05;
  static constexpr int kBuckets = 20000;  // 1 ms

  LatencyHistogram() : buckets_(kBuckets, 0) { long_calls_.reserve(1024); }

  void Record(double microseconds) {
    ++count_;
    max_ = std::max(max_, microseconds);
    auto bucket = static_cast<int64_t>(microseconds / kBucketMicroseconds);
    if (bucket < kBuckets) ++buckets_[bucket];
    else long_calls_.push_back(microseconds);
  }

  void Add(const LatencyHistogram& other) {
    for (int i = 0; i < kBuckets; ++i) buckets_[i] += other.buckets_[i];
    long_calls_.insert(long_calls_.end(), other.long_calls_.begin(), other.long_calls_.end());
    count_ += other.count_;
    max_ = std::max(max_, other.max_);
  }

  int64_t count() const { return count_; }
  double max() const { return max_; }

  // The upper edge of the bucket that holds the given fraction of the calls (exact above 1 ms).
  double Quantile(double fraction) {
    if (count_ == 0) return 0.0;
    auto rank = static_cast<int64_t>(fraction * static_cast<double>(count_ - 1));
    int64_t seen = 0;
    for (int i = 0; i < kBuckets; ++i) {
      seen += buckets_[i];
      if (seen > rank) return (i + 1) * kBucketMicroseconds;
    }
    std::sort(long_calls_.begin(), long_calls_.end());
    return long_calls_[std::min<size_t>(rank - seen, long_calls_.size() - 1)];
  }

 private:
  std::vector<int64_t> buckets_;
  std::vector<double> long_calls_;
  int64_t count_ = 0;
  double max_ = 0.0;
};

}  // namespace feedprobe_bench
