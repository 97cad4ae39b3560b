/*
 * Builds nested JSON arrays from Eigen values and turns a finished document into the text to
 * print.
 */
#include "tools/json_text.h"

std::string s_JSONText(const nlohmann::json &r_t_document)
{
	return r_t_document.dump(2) + '\n';
}

nlohmann::json t_JSONArray(const Eigen::Vector3d &v)
{
	return {v.x(), v.y(), v.z()};
}

nlohmann::json t_JSONRows(const Eigen::Matrix4d &r_t_matrix)
{
	// Starts as an array, not null.
	nlohmann::json t_rows = nlohmann::json::array();
	for (int n_row = 0; n_row < 4; ++n_row)
		t_rows.push_back({r_t_matrix(n_row, 0), r_t_matrix(n_row, 1), r_t_matrix(n_row, 2),
		                  r_t_matrix(n_row, 3)});
	return t_rows;
}
