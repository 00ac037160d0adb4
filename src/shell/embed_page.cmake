# Build step run with `cmake -P`: renders the window icons from the page's product mark and writes the
# generated asset table source.
#   -DDIST= -DOUT= -DFUNCTION= -DEMBED= -DRSVG= -DWORK=
foreach(var DIST OUT FUNCTION EMBED RSVG WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_page.cmake: ${var} is not set")
  endif()
endforeach()

# The mark keeps its proportions, centred at seven eighths of the square's width (or height, when it is
# taller than wide).
file(READ "${DIST}/quillmark.svg" svg LIMIT 4096)
string(REGEX MATCH "<svg[^>]*" svg_tag "${svg}")
string(REGEX MATCH " width=\"([0-9]+)" _ "${svg_tag}")
set(mark_w "${CMAKE_MATCH_1}")
string(REGEX MATCH " height=\"([0-9]+)" _ "${svg_tag}")
set(mark_h "${CMAKE_MATCH_1}")
if(NOT mark_w OR NOT mark_h)
  message(FATAL_ERROR "quillmark.svg must give its width and height in whole pixels")
endif()

file(MAKE_DIRECTORY "${WORK}/icons")
set(icon_args)
foreach(size 16 24 32 48 64 128 256)
  set(png "${WORK}/icons/icon-${size}.png")
  math(EXPR box "${size} * 7 / 8")
  if(mark_w GREATER_EQUAL mark_h)
    set(w ${box})
    math(EXPR h "${box} * ${mark_h} / ${mark_w}")
  else()
    set(h ${box})
    math(EXPR w "${box} * ${mark_w} / ${mark_h}")
  endif()
  math(EXPR left "(${size} - ${w}) / 2")
  math(EXPR top "(${size} - ${h}) / 2")
  # An opaque off-white square, as the task bar and window switcher show it.
  execute_process(
    COMMAND "${RSVG}" --format=png -w ${w} -h ${h} --page-width ${size} --page-height ${size}
            --left ${left} --top ${top} -b "#f8f7f3" -o "${png}" "${DIST}/quillmark.svg"
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "rsvg-convert could not render the ${size} pixel icon")
  endif()
  list(APPEND icon_args --icon "${size}=${png}")
endforeach()

execute_process(
  COMMAND "${EMBED}" --dist "${DIST}" --function "${FUNCTION}" --out "${OUT}" ${icon_args}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "embed_page failed for ${DIST}")
endif()
