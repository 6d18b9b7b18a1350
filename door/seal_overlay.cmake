# Seals a freshly linked overlay: appends "VARNOK.OVR sha256:", the SHA-256 of every byte before
# it in lower-case hexadecimal, and a line feed (door/overlay_check.h). The shell equivalent:
#   printf 'VARNOK.OVR sha256:%s\n' "$(sha256sum < FILE | cut -c1-64)" >> FILE
file(SHA256 "${OVERLAY}" digest)
file(APPEND "${OVERLAY}" "VARNOK.OVR sha256:${digest}\n")
