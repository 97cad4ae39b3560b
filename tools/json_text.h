// JSON documents as the commands print them: nlohmann-json, indented by two,
// numbers in the shortest text that reads back to the same double.
#pragma once

#include <string>

#include <Eigen/Core>
#include <nlohmann/json.hpp>

// The document and a final '\n'. Non-finite numbers become null, as JSON has no others.
std::string s_JSONText(const nlohmann::json &r_t_document);

nlohmann::json t_JSONArray(const Eigen::Vector3d &v);

// Row by row: [[m00, m01, ...], [m10, ...], ...].
nlohmann::json t_JSONRows(const Eigen::Matrix4d &r_t_matrix);
