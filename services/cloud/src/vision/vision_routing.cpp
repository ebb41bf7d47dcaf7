/*
 * Assembles an account's vision choice from four named settings, with "local" as the mode when
 * none is stored. A profile id that no longer matches one of the account's own is dropped from the
 * result only; the stored setting stays.
 */
#include "vision/vision_routing.hpp"

#include "util/user_settings.hpp"

namespace zavo::cloud {

VisionChoice load_vision_choice(Database& db, const std::string& user) {
  VisionChoice v;
  v.mode = get_user_setting(db, user, "vision_mode").value_or("local");
  v.cloud_profile_id = get_user_setting(db, user, "vision_cloud_profile_id");
  v.local_model = get_user_setting(db, user, "vision_local_model");
  v.local_base_url = get_user_setting(db, user, "vision_local_base_url");
  // A cloud profile deleted since it was chosen routes nothing.
  if (v.cloud_profile_id &&
      !db.query_one("SELECT id FROM model_profiles WHERE id = ? AND user_id = ?",
                    {*v.cloud_profile_id, user})) {
    v.cloud_profile_id.reset();
  }
  return v;
}

}  // namespace zavo::cloud
