#pragma once

#include <functional>

// Whole-frame pixel loops split into bands of rows that run at once: the
// calling thread takes the first band, a few kept worker threads the others,
// and the call returns when every band is done. Each row is written by one
// band only, so the bytes are those of one loop over all rows.
namespace RowBands {

// Calls work(first, end) over [0, rows) in bands of whole multiples of step
// rows; pixels is the frame's size, and a small frame runs as one band on the
// calling thread (handing it over would cost more than it saves).
void run(int rows, int step, long long pixels, const std::function<void(int first, int end)> &work);

// The bands a large frame is split into (1 when the machine has one core).
int bandCount();
// Tests: at most n bands from now on (0: the default again).
void limitBands(int n);

} // namespace RowBands
