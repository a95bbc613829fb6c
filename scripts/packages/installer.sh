# The Windows installer from a staged folder (sourced by scripts/package.sh and the package tests):
# make_installer STAGE_ROOT VERSION OUTFILE [MAKENSIS ARGUMENTS]. The uninstaller deletes exactly the
# factory presets the stage holds, by name.
make_installer() {
    local root="$1" version="$2" outfile="$3" preset_list preset
    preset_list="$root.uninstall-presets.nsh"
    : >"$preset_list"
    for preset in "$root/Presets/"*.vstpreset; do
        printf 'Delete "${PRESETS_DIR}\\%s"\n' "$(basename "$preset")" >>"$preset_list"
    done
    makensis -V2 -WX -NOCD -DVERSION="$version" -DSTAGE="$root" -DOUTFILE="$outfile" -DPRESET_LIST="$preset_list" \
        -DSIZE_KB="$(du -sk --exclude=INSTALL.txt "$root" | cut -f1)" "${@:4}" "$repo_root/packaging/windows/installer.nsi" \
        >/dev/null
}
