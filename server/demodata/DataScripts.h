#pragma once

#include <QString>

#include <cstdint>

struct Catalogue;

// central-data.sql: articles with thumbnails, barcodes, quantity breaks, cart owners, discounts.
void writeCentralData(const Catalogue& catalogue, const QString& fileName, std::uint64_t seed);

// depot-data.sql: the depot's articles, customers, agents and the past year's orders.
void writeDepotData(const Catalogue& catalogue, const QString& fileName, std::uint64_t seed);
