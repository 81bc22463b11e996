// The queue bars' figure, for the window's status display. Like the latency
// figure (RelayEngine::LatencyMilliseconds) it is single-precision floating
// point truncated toward zero.
#pragma once

// How much of a ring of `count` buffers `pending` fills, in percent:
// 53 of 100 gives 52 (53/100*100 is 52.999996 in single precision).
int QueuePercent(int pending, int count);
