// CSV as RFC 4180 writes it: fields joined by commas, a field quoted only when
// it holds a comma, a quote or a line break, quotes inside it doubled.
#pragma once

#include <string>
#include <vector>

std::string s_CSVField(const std::string &s_field);

// The fields of one record, each as s_CSVField gives it, and '\n'.
std::string s_CSVLine(const std::vector<std::string> &r_fields);
