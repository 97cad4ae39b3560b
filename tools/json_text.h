// JSON documents as the commands print them: nlohmann-json, indented by two,
// numbers in the shortest text that reads back to the same double.
#pragma once

#include <string>

#include <Eigen/Core>
#include <nlohmann/json.hpp>

// The "schema" of each command's document: its name and the version of its
// layout, described by docs/tarnwick-json.schema.json. The version grows when
// a field changes meaning or goes; new fields keep it.
constexpr const char *p_s_align_schema = "tarnwick-align/1";
constexpr const char *p_s_superpose_schema = "tarnwick-superpose/1";

// The document and a final '\n'. Non-finite numbers become null, as JSON has no others.
std::string s_JSONText(const nlohmann::json &r_t_document);

nlohmann::json t_JSONArray(const Eigen::Vector3d &v);

// Row by row: [[m00, m01, ...], [m10, ...], ...].
nlohmann::json t_JSONRows(const Eigen::Matrix4d &r_t_matrix);
