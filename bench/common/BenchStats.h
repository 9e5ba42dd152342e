#pragma once

#include <vector>

namespace tavrix::bench {

// The middle of the samples (the mean of the two middle ones for an even count); 0 for none.
double median(std::vector<double> values);
// The sample below which the fraction p of them lie; 0 for none.
double percentile(std::vector<double> values, double p);
// This process's resident memory in MB, from /proc.
double residentMb();
// The machine's load average over the last minute, from /proc; -1 when it cannot be read.
double loadAverage();

} // namespace tavrix::bench
