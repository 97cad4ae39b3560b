/*
 * Builds each CSV record in memory by quoting its fields one at a time and joining them, so that
 * a"b and c become "a""b",c.
 */
#include "tools/csv.h"

std::string s_CSVField(const std::string &s_field)
{
	if (s_field.find_first_of(",\"\r\n") == std::string::npos)
		return s_field;
	std::string s_quoted = "\"";
	for (const char c : s_field)
		s_quoted += (c == '"') ? std::string("\"\"") : std::string(1, c);
	return s_quoted + "\"";
}

std::string s_CSVLine(const std::vector<std::string> &r_fields)
{
	std::string s_line;
	for (size_t i = 0; i < r_fields.size(); ++i)
		s_line += (i ? "," : "") + s_CSVField(r_fields[i]);
	return s_line + '\n';
}
