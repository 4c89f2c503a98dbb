#pragma once

// The "Watch" group. "Watch/interval": minutes between checks of the watched searches, 0 for
// never; "Watch/maxHits": records of one search a check reads at most. Anything unreadable or
// out of range means the default.
inline constexpr int kDefaultWatchInterval = 60;
inline constexpr int kMaxWatchInterval = 7 * 24 * 60;
inline constexpr int kDefaultWatchMaxHits = 2000;
inline constexpr int kMaxWatchMaxHits = 100000;
int readWatchInterval();
void writeWatchInterval(int minutes);
int readWatchMaxHits();
void writeWatchMaxHits(int hits);
