# The application and tray icons are drawn as SVG in resources/icons/ and rendered to PNG
# at build time: the hicolor sizes for the desktop, the tray states for the program itself.
find_program(RSVG_CONVERT rsvg-convert)
if(NOT RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert (Debian package librsvg2-bin) renders the icons; "
                      "scripts/bootstrap installs it")
endif()

set(QB_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
# Below 32 pixels the simpler drawing stays sharp; the full one would blur.
set(QB_ICON_SIZES 16 22 24 32 48 64 128 256)
set(QB_TRAY_STATES idle running paused error)
set(QB_ICON_PNGS)
set(QB_TRAY_PNGS)

function(qb_render_icon svg png size)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QB_ICON_DIR}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${svg}
    DEPENDS ${svg}
    COMMENT "Rendering ${size} px ${png}" VERBATIM)
endfunction()

foreach(size ${QB_ICON_SIZES})
  if(size LESS 32)
    set(svg ${PROJECT_SOURCE_DIR}/resources/icons/quillbarrow-small.svg)
  else()
    set(svg ${PROJECT_SOURCE_DIR}/resources/icons/quillbarrow.svg)
  endif()
  set(png ${QB_ICON_DIR}/quillbarrow-${size}.png)
  qb_render_icon(${svg} ${png} ${size})
  list(APPEND QB_ICON_PNGS ${png})
endforeach()

# Tray icons at panel size and twice that for scaled displays.
foreach(state ${QB_TRAY_STATES})
  foreach(size 22 44)
    set(png ${QB_ICON_DIR}/tray-${state}-${size}.png)
    qb_render_icon(${PROJECT_SOURCE_DIR}/resources/icons/tray-${state}.svg ${png} ${size})
    list(APPEND QB_TRAY_PNGS ${png})
  endforeach()
endforeach()

add_custom_target(qb_icons ALL DEPENDS ${QB_ICON_PNGS} ${QB_TRAY_PNGS})
