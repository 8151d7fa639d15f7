// Measurement hooks of the notebook's setup application, for `make bench`: with the scenario opt/qz/bench "on" it
// watches the console's keys and the frames presented on its graphics output, and logs
//   "Bench: full blit T"                   the ticks of one full-screen blit, measured once (median of 15)
//   "Bench: key N latency T"               the ticks from the key read to the next full frame presented
//   "Bench: blit X Y W H"                  every partial blit
//   "Bench: keys N pool P"                 boot-services data pages after N keys (at 10 and 1000)
// The hooks wrap the interfaces' members; they stay for the session, which never returns.
#pragma once

VOID InstallBenchHooks();
