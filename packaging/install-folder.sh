# The install folder's group scheme, shared by the package's postinst and
# scripts/install (POSIX sh functions; the caller sets -e).
#
# The agent runs as the merchant's own desktop user and writes into the
# install folder: the status file, the result files, SignBmp.bmp, the
# settings and the daily log in log/. So:
#   - a system group owns the install folder and its log/ folder, both mode
#     2775: members write there, and the setgid bit gives every file they
#     create the same group, so POS programs of the group read them;
#   - nothing is world-writable; bin/, lib/ and include/ stay root's, 0755;
#   - the settings record is made once, root:GROUP 0664, when there is none,
#     so that the agent's home folder is the install folder from the first
#     start (without it the agent falls back to its current folder);
#   - users join the group (and dialout, for the serial device) by an
#     administrator's `adduser USER GROUP`: nobody is added implicitly.
# An administrator's dpkg-statoverride entry for the folders wins over this.
#
# Every path is taken under $DPKG_ROOT (empty on a real system), so that the
# same code installs into a throw-away root: the group is then made in that
# root's /etc/group, and owners are given by number.

# The group's id in the root's group file, else from the name service on a
# real system; empty when there is no such group.
rurivo_group_id() {
	_id=$(awk -F: -v name="$1" '$1 == name { print $3; exit }' "${DPKG_ROOT:-}/etc/group" 2>/dev/null || true)
	if [ -z "$_id" ] && [ -z "${DPKG_ROOT:-}" ]; then
		_id=$(getent group "$1" | cut -d: -f3)
	fi
	printf '%s' "$_id"
}

# Makes the system group GROUP when it does not exist.
rurivo_make_group() {
	if [ -n "$(rurivo_group_id "$1")" ]; then
		return 0
	fi
	if [ -n "${DPKG_ROOT:-}" ]; then
		groupadd --prefix "$DPKG_ROOT" --system "$1"
	else
		groupadd --system "$1"
	fi
}

# Gives FOLDER (a path on the target system) to root:GID with mode 2775,
# unless an administrator set its owner and mode with dpkg-statoverride.
rurivo_share_folder() {
	if command -v dpkg-statoverride >/dev/null 2>&1 &&
		dpkg-statoverride --list "$1" >/dev/null 2>&1; then
		return 0
	fi
	chown "0:$2" "${DPKG_ROOT:-}$1"
	chmod 2775 "${DPKG_ROOT:-}$1"
}

# rurivo_prepare_folder FOLDER GROUP SETTINGS_TEMPLATE
# The install folder FOLDER (made by the package or the install rules) and
# its log/ folder shared with GROUP; the settings record copied from
# SETTINGS_TEMPLATE when the folder has none.
rurivo_prepare_folder() {
	_gid=$(rurivo_group_id "$2")
	if [ -z "$_gid" ]; then
		echo "rurivo-d1: the group $2 does not exist" >&2
		return 1
	fi
	mkdir -p "${DPKG_ROOT:-}$1/log"
	rurivo_share_folder "$1" "$_gid"
	rurivo_share_folder "$1/log" "$_gid"
	if [ ! -e "${DPKG_ROOT:-}$1/lumocfg.ini" ] && [ ! -L "${DPKG_ROOT:-}$1/lumocfg.ini" ]; then
		install -m 0664 -o 0 -g "$_gid" "${DPKG_ROOT:-}$3" "${DPKG_ROOT:-}$1/lumocfg.ini"
	fi
}
