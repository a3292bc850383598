// The `live` sub-commands, run without a session: accepted by the parser, then resolved.
#pragma once

namespace nerb::identity {

void native_live_commune_without_self_id_resolution_error();
void native_live_commune_with_explicit_id();
void native_live_psyche_download_without_self_id_resolution_error();
void native_live_signoff_with_true_as_first_arg();

}  // namespace nerb::identity
