# SPDX-License-Identifier: GPL-3.0-or-later
# Lays out the web site: the page's files, the assets under their site names
# and the module; writes the service worker's release and file list; zips the
# site with every date the release's and every mode the same, and writes
# SHA256SUMS beside the zip.
# Arguments: SOURCES, ASSETS (source=name), WASM, SITE, ZIP, DATE.
# The folder is emptied, not removed: cmake runs in it.
file(GLOB old ${SITE}/*)
if(old)
  file(REMOVE_RECURSE ${old})
endif()
set(mode FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

foreach(source IN LISTS SOURCES WASM)
  file(COPY ${source} DESTINATION ${SITE} ${mode})
endforeach()
foreach(asset IN LISTS ASSETS)
  string(REPLACE "=" ";" asset ${asset})
  list(GET asset 0 from)
  list(GET asset 1 name)
  file(COPY_FILE ${from} ${SITE}/${name})
endforeach()
file(CHMOD_RECURSE ${SITE} ${mode})

# The release is named after the contents of every other file.
file(GLOB names RELATIVE ${SITE} ${SITE}/*)
list(REMOVE_ITEM names sw.js)
list(SORT names)
set(sums)
set(list "'./'")
foreach(name IN LISTS names)
  file(SHA256 ${SITE}/${name} sum)
  string(APPEND sums "${sum}  ${name}\n")
  string(APPEND list ", './${name}'")
endforeach()
string(SHA256 release "${sums}")
string(SUBSTRING ${release} 0 16 release)
file(READ ${SITE}/sw.js worker)
string(REPLACE "@RELEASE@" "${release}" worker "${worker}")
string(REPLACE "@FILES@" "${list}" worker "${worker}")
file(WRITE ${SITE}/sw.js "${worker}")

# The zip: the site's files at its top, in name order, dated to the release
# (zip's dates are local time: the caller sets TZ to UTC). Paths in the zip
# are as given, relative to the folder cmake runs in: the site.
set(ENV{SOURCE_DATE_EPOCH} ${DATE})
string(TIMESTAMP mtime "%Y-%m-%d %H:%M:%S UTC" UTC)
list(APPEND names sw.js)
list(SORT names)
file(REMOVE ${ZIP})
file(ARCHIVE_CREATE OUTPUT ${ZIP} PATHS ${names} FORMAT zip MTIME "${mtime}")

get_filename_component(zip_dir ${ZIP} DIRECTORY)
get_filename_component(zip_name ${ZIP} NAME)
file(SHA256 ${ZIP} zip_sum)
file(WRITE ${zip_dir}/SHA256SUMS "${zip_sum}  ${zip_name}\n")
