#pragma once

#include <string>
#include <vector>

namespace gs::test {

// The first field (the id) of each data row of an exported csv file; rows end
// in CR LF, texts inside a row break lines with LF only.
inline std::vector<std::string> CsvRowIds(const std::string& csv) {
    std::vector<std::string> ids;
    const std::size_t headerEnd = csv.find("\r\n");
    for (std::size_t start = headerEnd == std::string::npos ? csv.size() : headerEnd + 2;
         start < csv.size();) {
        ids.push_back(csv.substr(start, csv.find(',', start) - start));
        const std::size_t end = csv.find("\r\n", start);
        start = end == std::string::npos ? csv.size() : end + 2;
    }
    return ids;
}

}  // namespace gs::test
