// Method 3's precision report of one registration, as the window prints it
// every frame, read back for the tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarnwick/registration.h"

// The report's lines, each with its line end.
inline std::vector<std::string> v_PrecisionReportLines(const tarnwick::PointList &r_list_A,
                                                       const tarnwick::PointList &r_list_B)
{
	std::FILE *p_report = std::tmpfile();
	tarnwick::t_Register(3, r_list_A, r_list_B, p_report);
	std::rewind(p_report);
	std::vector<std::string> lines;
	char p_line[256];
	while (std::fgets(p_line, sizeof(p_line), p_report))
		lines.push_back(p_line);
	std::fclose(p_report);
	return lines;
}

// The report's numbers, one a line; a line that holds anything else fails the test.
inline std::vector<double> v_PrecisionReportNumbers(const tarnwick::PointList &r_list_A,
                                                    const tarnwick::PointList &r_list_B)
{
	std::vector<double> numbers;
	for (const std::string &s_line : v_PrecisionReportLines(r_list_A, r_list_B))
	{
		char *p_end = nullptr;
		numbers.push_back(std::strtod(s_line.c_str(), &p_end));
		EXPECT_STREQ(p_end, "\n") << "line " << numbers.size() << ": " << s_line;
	}
	return numbers;
}
