# Version information embedded in each program file (filled in by the version-information work).
function(velmora_embed_version_info target)
endfunction()
