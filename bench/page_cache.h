// page_cache.h - files taken out of the page cache, so that a run reads them from the disk as
// the first run over an archive that nobody has opened for weeks does.
#pragma once

#include <string>
#include <vector>

// Writes back what earlier runs left dirty, then asks the kernel to drop every page of the
// files: a dirty page would stay.
void drop_pages(const std::vector<std::string>& files);

// The files' pages still in the cache (mincore), without reading any of them; -1 when one
// could not be looked at.
long long resident_pages(const std::vector<std::string>& files);

// How a program's file came into the page cache, as the linker wrote it or as cp copied it,
// changed the time of its runs by a tenth on the machine of the README: a floor linked after
// tamrik made tamrik 0.98 times it, both read back 1.08. Dropped and read back whole, every
// program starts alike.
void cache_alike(const std::vector<std::string>& programs);
